// Screen hooks for a profile service under test: every required hook answers nothing unless the
// test gives its own.
import { SCREEN_HOOKS } from '../../src/profiles/profiles.js';

export const screenHooks = (own = {}) => ({
  ...Object.fromEntries(SCREEN_HOOKS.map((name) => [name, () => undefined])),
  isStartupComplete: () => true,
  ...own,
});
