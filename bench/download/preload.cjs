// Sends dukascopy-node's requests to the loopback feed instead of the public one: the day files
// to FEED_ORIGIN, the JSON candle service to FEED_ORIGIN/v1.
const origin = process.env.FEED_ORIGIN;
const publicRoots = [
  ['https://datafeed.dukascopy.com', origin],
  ['https://jetta.dukascopy.com/v1', `${origin}/v1`],
];
const realFetch = globalThis.fetch;
globalThis.fetch = (url, options) => {
  let address = String(url);
  for (const [from, to] of publicRoots) address = address.replace(from, to);
  return realFetch(address, options);
};
