// The first script of the page: if the boot has not finished within 30 s, offer a way out. Its
// "Try again" button reloads the page; this script listens for it because the page runs no
// inline script.
window.__quillmarkStartupComplete = false;
window.__quillmarkShowStartupRecovery = function showStartupRecovery() {
  const panel = document.getElementById('quillmark-startup-recovery');
  if (panel && !window.__quillmarkStartupComplete) panel.classList.add('visible');
};
window.__quillmarkStartupTimer = setTimeout(window.__quillmarkShowStartupRecovery, 30000);
document.addEventListener('click', (event) => {
  if (event.target instanceof Element && event.target.closest('#quillmark-startup-recovery [data-startup-retry]')) {
    window.location.reload();
  }
});
