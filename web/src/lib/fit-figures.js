// Figures in narrow places (a calendar day) that have short forms: the whole figure where it fits,
// else the first short form that does. An ellipsis would cut a figure to its first digits, and
// "-3,21…" reads as a far smaller amount than -3,210,987.50.

/**
 * Shows each figure below `root` that carries `data-short` whole (its `title`) when it fits its box,
 * else its short form, else its shorter form (`data-shorter`, when given) when even the short one
 * does not fit. Call after drawing and when the window's width changes.
 */
export function fitFigures(root) {
  for (const figure of root?.querySelectorAll?.('[data-short]') ?? []) {
    const forms = [figure.getAttribute('title') ?? figure.textContent, figure.dataset.short, figure.dataset.shorter].filter(Boolean);
    for (const form of forms) {
      if (figure.textContent !== form) figure.textContent = form;
      if (figure.scrollWidth <= figure.clientWidth) break;
    }
  }
}
