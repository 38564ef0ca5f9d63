// The settings page's backup card as a trader reaches it, for the backup tests: every toast the
// page shows is kept in `window.toasts` (a toast replaces the one before it, so a test that looks
// only at the last one could miss one), and an import goes through the card's button and the browser's file chooser.

/** Keeps the page's toasts, then opens the settings page at its backup card; answers `page`. */
export async function openBackupCard(page) {
  await page.evaluate(() => {
    window.toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await page.click('#tour-settings-btn');
  await page.waitForSelector('#backup-card');
  return page;
}

/** Chooses the file at `path` as a trader does: "Import backup", then the file in the browser's chooser. */
export async function chooseBackupFile(page, path) {
  const chooser = page.waitForEvent('filechooser');
  await page.click('#backup-card [data-action="triggerImport"]');
  await (await chooser).setFiles(path);
}

/** Chooses the file at `path` and confirms the import; answers the question asked first. */
export async function importThroughCard(page, path) {
  await chooseBackupFile(page, path);
  await page.waitForSelector('#modal [data-action="confirmImport"]');
  const question = await page.textContent('#modal');
  await page.click('#modal [data-action="confirmImport"]');
  await page.waitForFunction(() => window.toasts.some((t) => t.includes(' imported! ✓')));
  return question;
}
