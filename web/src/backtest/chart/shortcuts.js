// The workspace's replay keys: S step (hold for fast playback), D play or pause, Z next session,
// X next day; never with a modifier, in a text field, select, the order ticket or an open dialog.

const SHORTCUT_KEYS = new Set(['s', 'd', 'z', 'x']);
const TYPING = 'input, textarea, select, #modal, [contenteditable="true"], .bt-trade';

/**
 * The replay key an event means ('s', 'd', 'z' or 'x'), or null. A button clicked with the pointer
 * keeps the focus, yet the keys still work; only a button reached with the keyboard (one showing
 * its focus ring) keeps them for itself.
 */
export function replayShortcutKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return null;
  const target = event.target;
  if (target?.closest?.(TYPING)) return null;
  if (target?.closest?.('button')?.matches?.(':focus-visible')) return null;
  const key = String(event.key ?? '').toLowerCase();
  return SHORTCUT_KEYS.has(key) ? key : null;
}
