// Editing text: the inline editor over a selected, unlocked text drawing (a double click). Typing
// previews, Enter or leaving the field saves as one history step; cancelling (Escape) puts the
// text back.
import { openTextEditor } from './text-editor.js';

/** Opens the editor over drawing `drawing` on the surface `s` ({set, layer, plot, modes, redraw, commit}). */
export function editText(s, drawing) {
  const { set } = s;
  if (set.locked(drawing) || s.modes.is('editing-text')) return;
  const entry = s.layer.entries().find((e) => e.drawing.id === drawing.id);
  const text = entry?.scene.shapes.find((shape) => shape.k === 'text');
  const coords = s.layer.coords();
  if (!text || !coords) return;
  const before = set.snapshot();
  const original = drawing;
  const withText = (value) => ({ ...set.byId(drawing.id), text: value, style: { ...set.byId(drawing.id).style, text: value } });
  const mode = { name: 'editing-text', ids: [], cancel: () => editor.discard() };
  const editor = openTextEditor(s.plot, {
    bounds: text.bounds, text: drawing.text ?? drawing.style.text ?? '', size: text.size, colour: text.color,
    plotSize: { width: coords.width, height: coords.height },
    preview: (value) => {
      if (!set.byId(drawing.id)) return;
      set.put([withText(value)]);
      s.redraw();
    },
    finish: (value) => {
      s.modes.leave(mode);
      if (!set.byId(drawing.id)) return;
      if (value === null) set.put([{ ...set.byId(drawing.id), text: original.text, style: original.style }]);
      else set.put([withText(value)]);
      s.commit(before);
    },
  });
  s.modes.enter(mode);
}
