// The program's version, one number for the host and its pages: web/build.mjs writes the project VERSION of
// the top-level CMakeLists.txt (the one the host is built with) in for QUILLMARK_VERSION when it bundles the
// page. Run unbundled (the unit tests) the page has no build, and says so.
/* global QUILLMARK_VERSION */
export const APP_VERSION = typeof QUILLMARK_VERSION === 'string' ? QUILLMARK_VERSION : 'unbuilt';
