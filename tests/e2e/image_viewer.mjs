// The image viewer as a trader uses it in the tests: one horizontal line drawn on the open image.

/** Draws a horizontal line at `y` (a fraction of its height) on the image open in the viewer, then closes it. */
export async function drawLevelAndClose(page, y = 0.5) {
  await page.click('[data-action="viewerTool"][data-tool="hline"]');
  const box = await page.locator('.iv-canvas').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + y * box.height);
  await page.waitForSelector('.iv-canvas[data-count="1"]');
  await page.click('[data-action="closeImageViewer"]');
  await page.waitForSelector('#image-viewer', { state: 'detached' });
}
