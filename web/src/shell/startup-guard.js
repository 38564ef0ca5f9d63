// The first script of the page: if the boot has not finished within 30 s, offer a way out.
window.__quillmarkStartupComplete = false;
window.__quillmarkShowStartupRecovery = function showStartupRecovery() {
  const panel = document.getElementById('quillmark-startup-recovery');
  if (panel && !window.__quillmarkStartupComplete) panel.classList.add('visible');
};
window.__quillmarkStartupTimer = setTimeout(window.__quillmarkShowStartupRecovery, 30000);
