// The application's version and logo as the frame and the profile selector show them.
export const APP_VERSION = '1.0.0';
// Served with the page's other images from assets/.
export const BRAND_LOGO_URI = 'assets/app-logo.png';
