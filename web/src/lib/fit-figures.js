// Figures in narrow places (a calendar day) that have a short form: the whole figure where it fits,
// else its short form. An ellipsis would cut a figure to its first digits, and "-3,21…" reads as a
// far smaller amount than -3,210,987.50.

/**
 * Shows each figure below `root` that carries `data-short` whole (its `title`) when it fits its box,
 * else its short form. Call after drawing and when the window's width changes.
 */
export function fitFigures(root) {
  for (const figure of root?.querySelectorAll?.('[data-short]') ?? []) {
    const whole = figure.getAttribute('title') ?? figure.textContent;
    if (figure.textContent !== whole) figure.textContent = whole;
    if (figure.scrollWidth > figure.clientWidth) figure.textContent = figure.dataset.short;
  }
}
