// Whether the strip of AI notices along the window's bottom keeps clear of the page: it spans the
// window's full width at its bottom edge on an opaque background (what scrolls under it is out of
// view, as past the window's edge), the page is told its height, every notice lies inside it, and
// scrolled to its end the page's last line and control end above it. Answers 'clear' or what is wrong.
export async function stripLeavesRoom(page) {
  return page.evaluate(async () => {
    const dock = document.getElementById('ai-dock');
    if (!dock) return 'no strip of notices';
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    window.scrollTo(0, document.documentElement.scrollHeight);
    await frame();
    const box = dock.getBoundingClientRect();
    const width = document.documentElement.clientWidth;
    const faults = [];
    if (box.left > 0.5 || box.right < width - 0.5 || Math.abs(box.bottom - innerHeight) > 0.5) {
      faults.push(`the strip spans ${Math.round(box.left)}–${Math.round(box.right)} × ${Math.round(box.top)}–${Math.round(box.bottom)} of ${width} × ${innerHeight}`);
    }
    const alpha = getComputedStyle(dock).backgroundColor.match(/rgba\([^)]*,\s*([\d.]+)\)/)?.[1];
    if (alpha !== undefined && Number(alpha) < 1) faults.push(`the strip's background lets the page show through (${getComputedStyle(dock).backgroundColor})`);
    const room = document.documentElement.style.getPropertyValue('--bottom-bar-room');
    if (room !== `${Math.ceil(box.height)}px`) faults.push(`the page keeps ${room || 'no room'} for a strip ${box.height}px high`);
    for (const notice of dock.children) {
      const n = notice.getBoundingClientRect();
      if (n.left < box.left || n.right > box.right + 0.5 || n.top < box.top || n.bottom > box.bottom + 0.5) faults.push(`#${notice.id} sticks out of the strip`);
    }
    // The page's own content (what is drawn in its root, fixed layers aside) ends above the strip.
    const root = document.getElementById('app');
    let lowest = null;
    for (const element of root.querySelectorAll('*')) {
      const r = element.getBoundingClientRect();
      if (!r.width || !r.height || getComputedStyle(element).visibility === 'hidden') continue;
      if (element.closest('[style*="position:fixed"], .modal-bg')) continue;
      if (!lowest || r.bottom > lowest.bottom) lowest = { bottom: r.bottom, what: element.id || element.className || element.tagName };
    }
    if (lowest && lowest.bottom > box.top + 0.5) faults.push(`the page ends at ${Math.round(lowest.bottom)} (${lowest.what}) under the strip at ${Math.round(box.top)}`);
    return faults.length ? faults.join('; ') : 'clear';
  });
}
