// The inline text editor of text drawings: a one-row text area over the drawing's text. Enter
// without Shift saves, Shift+Enter adds a line, Escape discards, leaving the field saves. The
// text is set as the field's value and painted with fillText, never read as markup.

/**
 * Opens the editor in `plot` over `bounds` (plot pixels) with `text` at `size` px and `colour`;
 * `preview(text)` hears each change, `finish(text | null)` the end (null: discarded). Answers
 * {discard()} for the surface's Escape.
 */
export function openTextEditor(plot, { bounds, text, size, colour, plotSize, preview, finish }) {
  const area = document.createElement('textarea');
  area.className = 'chart-text-editor';
  area.rows = 1;
  area.value = text;
  area.setAttribute('aria-label', 'Edit drawing text');
  area.title = 'Enter to save · Shift+Enter for a new line · Escape to cancel';
  const width = Math.min(plotSize.width - 12, Math.max(100, bounds.right - bounds.left + 2));
  const height = Math.min(plotSize.height - 12, Math.max(size, bounds.bottom - bounds.top + 2));
  const left = Math.max(6, Math.min(plotSize.width - width - 6, bounds.left));
  const top = Math.max(6, Math.min(plotSize.height - height - 6, bounds.top));
  Object.assign(area.style, {
    left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px`, fontSize: `${size}px`, color: colour,
  });
  let done = false;
  const end = (value) => {
    if (done) return;
    done = true;
    area.remove();
    finish(value);
  };
  area.addEventListener('input', () => preview(area.value));
  area.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      end(area.value);
    }
  });
  area.addEventListener('blur', () => end(area.value));
  plot.append(area);
  area.focus();
  area.select();
  return { discard: () => end(null), active: () => !done };
}
