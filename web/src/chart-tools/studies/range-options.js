// Options of the four range studies: the session windows and the default options of each study.

/** The session windows of Session High/Low, in the zone the study is set to. */
export const SESSION_WINDOWS = [
  { id: 'asia', name: 'Asian Session', start: '19:00', end: '00:00', enabled: true },
  { id: 'london', name: 'London Kill Zone', start: '02:00', end: '05:00', enabled: true },
  { id: 'ny', name: 'New York Kill Zone', start: '08:00', end: '09:30', enabled: true },
  { id: 'extension', name: 'New York Extension', start: '09:00', end: '14:00', enabled: false },
  { id: 'am', name: 'New York AM Session Range', start: '09:30', end: '12:00', enabled: false },
  { id: 'lunch', name: 'New York Lunch', start: '12:00', end: '13:30', enabled: false },
  { id: 'pm', name: 'New York PM Session Range', start: '13:30', end: '16:00', enabled: false },
];

export const SESSION_ZONES = ['America/New_York', 'UTC', 'chart'];
export const LINE_STYLES = ['solid', 'dashed', 'dotted'];

const windowOptions = Object.fromEntries(
  SESSION_WINDOWS.flatMap((w) => [[`${w.id}Enabled`, w.enabled], [`${w.id}Start`, w.start], [`${w.id}End`, w.end]]),
);

export const SESSION_OPTIONS = {
  timezone: 'America/New_York', extend: false, border: true, extensionLineStyle: 'solid', extensionWidth: 1,
  labels: true, history: 1, opacity: 12, ...windowOptions,
};

export const PERIOD_OPTIONS = { labels: true, history: 1, extend: true };

export const OPENING_GAP_OPTIONS = {
  history: 1, closeTime: '17:00', openTime: '18:00', extend: true, labels: true, background: true,
  backgroundColor: '#2962ff', opacity: 12,
};

/** Minutes after midnight of an "HH:MM" text from 00:00 to 23:59, or null. */
export function clockMinutes(text) {
  const m = /^(\d{2}):(\d{2})$/.exec(String(text ?? ''));
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return null;
  return Number(m[1]) * 60 + Number(m[2]);
}
