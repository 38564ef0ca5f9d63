// The drawing colour palette: 80 swatches, custom colours, the HSV form and the opacity slider.
export { createDrawingColorPalette } from './palette.js';
export { hexToHsv, hsvToHex, PALETTE_COLOURS, shiftColour, transparencyMemberOf } from './swatches.js';
