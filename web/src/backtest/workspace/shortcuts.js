// The workspace's replay keys: S step (hold for fast playback), D play or pause, Z next session,
// X next day; never with a modifier, on a focused button, in a text field, select, the order
// ticket or an open dialog.

const SHORTCUT_KEYS = new Set(['s', 'd', 'z', 'x']);
const NOT_HERE = 'input, textarea, select, button, summary, #modal, [contenteditable="true"], .bt-trade, .bt-ticket';

/** The replay key an event means ('s', 'd', 'z' or 'x'), or null. */
export function replayShortcutKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return null;
  if (event.target?.closest?.(NOT_HERE)) return null;
  const key = String(event.key ?? '').toLowerCase();
  return SHORTCUT_KEYS.has(key) ? key : null;
}

/**
 * A toolbar button clicked with the pointer gives its focus back, so the replay keys go on
 * working; one reached with the keyboard (a click without a pointer, `detail` 0) keeps it.
 */
export function releasePointerFocus(event) {
  if (!event.detail) return;
  const control = event.target?.closest?.('button, summary');
  if (control && !control.closest('#modal')) control.blur();
}
