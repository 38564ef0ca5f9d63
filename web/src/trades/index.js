// The trade record: normalising a stored trade, its ids as text, the save fingerprint and the
// chart-image slots with their drawings. The journal and the profile store both build on it.
export * from './trade-record.js';
export * from './image-slots.js';
