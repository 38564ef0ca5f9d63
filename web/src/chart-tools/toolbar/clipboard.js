// Copy and paste of drawings through the system clipboard, with the page's own clipboard behind
// it. What the system clipboard holds is outside input: it is taken only as a valid payload
// (checked and normalised by the drawing engine), otherwise the page's own copy is used. A
// clipboard that refuses a read or a write is no error.
import { CLIPBOARD_TYPE, readClipboardPayload, unlinkedDrawing } from '../engine/index.js';

export const CLIPBOARD_TEXTS = { copied: 'Drawing copied.', empty: 'Copy a drawing before pasting.' };
export const PASTE_OFFSET = 24;

// The page's own clipboard: the last payload copied in this page.
let pagePayload = null;

/** Whether the page's own clipboard holds drawings. */
export const pageClipboardFull = () => pagePayload !== null;

/**
 * The clipboard of a surface. `floating` is the surface's floating-control interface;
 * `system` {readText(), writeText(text)} the system clipboard (promises); `message(text)`.
 */
export function createDrawingClipboard({ floating, system, message }) {
  return {
    /** Copies the selected drawings; answers whether there were any. */
    copy() {
      const selection = floating.selection();
      if (!selection.length) return false;
      pagePayload = { type: CLIPBOARD_TYPE, drawings: selection.map(unlinkedDrawing) };
      Promise.resolve().then(() => system.writeText(JSON.stringify(pagePayload))).catch(() => {});
      message(CLIPBOARD_TEXTS.copied);
      return true;
    },
    /** Pastes at plot point `at`, else 24 px (in whole bars) right of and below the copied place; answers the new ids. */
    async paste(at = null) {
      let text = null;
      try {
        text = await system.readText();
      } catch {
        text = null;
      }
      let read = typeof text === 'string' ? readClipboardPayload(text) : { ok: false };
      if (!read.ok && pagePayload) read = readClipboardPayload(pagePayload);
      if (!read.ok) {
        message(CLIPBOARD_TEXTS.empty);
        return [];
      }
      return floating.insert(read.drawings, at ? { at } : { offset: PASTE_OFFSET });
    },
    /** Clones drawings in place, 24 px (in whole bars) right of and below. */
    clone(drawings) {
      const copies = drawings.map(unlinkedDrawing);
      return copies.length ? floating.insert(copies, { offset: PASTE_OFFSET }) : [];
    },
  };
}
