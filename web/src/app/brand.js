// The application's version and logo as the frame and the profile selector show them.
export { APP_VERSION } from '../lib/index.js';
// Served with the page's other images from assets/.
export const BRAND_LOGO_URI = 'assets/app-logo.png';
