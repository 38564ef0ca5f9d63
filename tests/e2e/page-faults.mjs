// What a trader would see as a fault on the screen now shown, found in the page itself: the page
// wider than the window, text under 4.5:1 against the background behind it (3:1 for large text),
// and form controls without a label or off the theme's input background. Run in the page with
// `page.evaluate(pageFaults)`; answers one line per fault.
export function pageFaults() {
  const faults = [];
  const overflow = document.documentElement.scrollWidth - window.innerWidth;
  if (overflow > 0) faults.push(`the page is ${overflow} px wider than the window`);

  const rgba = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
  const luminance = ([r, g, b]) => {
    const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  // The first opaque colour behind `element`, or null behind an image or gradient.
  const backgroundOf = (element) => {
    for (let at = element; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.backgroundImage !== 'none') return null;
      const colour = rgba(style.backgroundColor);
      if (colour.length === 3 || colour[3] === 1) return colour.slice(0, 3);
    }
    return [255, 255, 255];
  };
  const name = (element) => {
    const id = element.id ? `#${element.id}` : '';
    const classes = [...element.classList].slice(0, 2).map((c) => `.${c}`).join('');
    const text = element.textContent.trim().replace(/\s+/g, ' ').slice(0, 30);
    return `${element.tagName.toLowerCase()}${id}${classes} "${text}"`;
  };
  const shown = (element) => {
    const box = element.getBoundingClientRect();
    if (box.width < 2 || box.height < 2) return false;
    const style = getComputedStyle(element);
    return style.visibility === 'visible' && Number(style.opacity) > 0 && element.checkVisibility?.({ opacityProperty: true }) !== false;
  };

  for (const element of document.body.querySelectorAll('*')) {
    const ownText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
    if (!ownText || !shown(element) || element.closest('[disabled], [aria-disabled="true"], canvas, svg')) continue;
    const style = getComputedStyle(element);
    const colour = rgba(style.color);
    if (colour.length === 4 && colour[3] < 1) continue;
    const behind = backgroundOf(element);
    if (!behind) continue;
    const [a, b] = [luminance(colour), luminance(behind)];
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) faults.push(`text at ${ratio.toFixed(2)}:1: ${name(element)}`);
  }

  for (const control of document.body.querySelectorAll('input, select, textarea')) {
    if (control.type === 'hidden' || control.type === 'file' || !shown(control)) continue;
    const labelled = control.labels?.length || control.getAttribute('aria-label') || control.getAttribute('aria-labelledby') || control.title;
    if (!labelled) faults.push(`no label: ${name(control)}`);
    // The theme's input look comes from the stylesheet for every control; a screen's own class
    // may change its size, but not take the theme's input background away.
    if (control.matches('input:not([type="checkbox"], [type="radio"], [type="range"], [type="color"]), select, textarea')) {
      const probe = document.createElement('span');
      probe.style.background = 'var(--ibg)';
      control.parentElement.append(probe);
      const themed = getComputedStyle(probe).backgroundColor;
      probe.remove();
      const own = getComputedStyle(control).backgroundColor;
      if (own !== themed && own !== 'rgba(0, 0, 0, 0)') faults.push(`control not in the theme's input style: ${name(control)}`);
    }
  }
  return faults;
}
