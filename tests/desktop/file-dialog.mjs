// Choosing a file in the GTK file dialog as a trader does: the dialog found by its title, the
// path typed into its name field with xdotool, and Return.
import { visibleWindows, waitFor, windowTitle } from './desktop-harness.mjs';

// Waits for the file dialog titled `title`, types `path` into its name field and accepts.
export async function chooseInDialog(desktop, host, title, path) {
  const dialog = await waitFor(`the "${title}" dialog`, async () => {
    for (const id of await visibleWindows(desktop, host.pid)) {
      if ((await windowTitle(desktop, id)) === title) return id;
    }
    return null;
  });
  const closed = async () => !(await visibleWindows(desktop, host.pid)).includes(dialog);
  // An open dialog starts on its recent files, where the typed path is taken only once the name
  // field has loaded its folder; a path it did not take yet is typed and accepted again.
  for (let attempt = 1; ; attempt += 1) {
    // Typed keys go to the focused window (GTK ignores keys sent to a window directly).
    await desktop.x(['xdotool', 'windowactivate', dialog]);
    await waitFor('the dialog to take the focus', async () =>
      (await desktop.x(['xdotool', 'getactivewindow'])).trim() === dialog);
    await desktop.x(['xdotool', 'key', 'ctrl+l']);
    await desktop.x(['xdotool', 'key', 'ctrl+a']);
    await desktop.x(['xdotool', 'type', path]);
    // The name field completes folder names as they are typed, and a completion that arrives after
    // the last key stands selected behind the caret: Delete drops it, so Return takes the typed path.
    await desktop.x(['xdotool', 'key', 'Delete']);
    await desktop.x(['xdotool', 'key', 'Return']);
    try {
      await waitFor(`the "${title}" dialog to close`, closed, { timeoutMs: attempt < 5 ? 10_000 : 120_000 });
      return;
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
}

