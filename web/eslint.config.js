// Lint of the web application: markup sinks only through the escaping `html` tag, no undeclared
// or implicit globals. Folder boundaries are checked by lint/check-folders.mjs.
import noUnsanitized from 'eslint-plugin-no-unsanitized';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
    plugins: { 'no-unsanitized': noUnsanitized },
    rules: {
      'no-undef': 'error',
      'no-implicit-globals': 'error',
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      'no-unsanitized/method': 'error',
      'no-unsanitized/property': ['error', { escape: { taggedTemplates: ['html'] } }],
    },
  },
  {
    files: ['src/**/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    // The start-up guard is a classic script of the page head.
    files: ['src/app/startup-guard.js'],
    languageOptions: { sourceType: 'script' },
  },
  {
    files: ['test/**/*.js', 'build.mjs', 'eslint.config.js', 'lint/**/*.mjs', 'tools/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Tests build no page markup; they import modules by computed paths.
    files: ['test/**/*.js'],
    rules: { 'no-unsanitized/method': 'off' },
  },
];
