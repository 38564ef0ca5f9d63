// Pasting an image into the page as a trader does, for the tests of the trade editor.

/** Pastes a PNG of one colour (200 × 100 unless told) through the page's own paste handling; answers its bytes in base64. */
export async function pasteImage(page, color, size = { width: 200, height: 100 }) {
  return page.evaluate(async ({ fill, width, height }) => {
    const canvas = Object.assign(document.createElement('canvas'), { width, height });
    const context = canvas.getContext('2d');
    context.fillStyle = fill;
    context.fillRect(0, 0, width, height);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'shot.png', { type: 'image/png' }));
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return btoa(String.fromCharCode(...bytes));
  }, { fill: color, ...size });
}
