// Mirror keys of the page and the store keys the host files them under.

export const SK_GLOBAL = 'quillmark_global_v1';
export const SHARED_UI_SETTINGS = 'quillmark_ui_settings_v1';
export const PROFILE_MIRROR_PREFIX = 'quillmark_profile_';
export const PROFILE_STORE_PREFIX = 'profile_';

/** The mirror key of a profile's document. */
export const profileStorageKey = (id) => PROFILE_MIRROR_PREFIX + id;

/** The store key of a backtest profile's download status document (removed with the profile). */
export const backtestStatusKey = (id) => `backtest_download_${id}`;

/** The store key the host uses for a mirror key. */
export function storeKeyOf(mirrorKey) {
  const key = String(mirrorKey);
  if (key === SK_GLOBAL) return 'global';
  return key.replace(PROFILE_MIRROR_PREFIX, PROFILE_STORE_PREFIX);
}

/** The mirror key under which a listed profile store key is kept. */
export function mirrorKeyOfListedKey(storeKey) {
  return storeKey.startsWith(PROFILE_STORE_PREFIX)
    ? PROFILE_MIRROR_PREFIX + storeKey.slice(PROFILE_STORE_PREFIX.length)
    : storeKey;
}

export const isProfileStoreKey = (storeKey) => storeKey.startsWith(PROFILE_STORE_PREFIX);
