// Sends dukascopy-node's requests to the loopback feed instead of the public one.
const origin = process.env.FEED_ORIGIN;
const realFetch = globalThis.fetch;
globalThis.fetch = (url, options) =>
  realFetch(String(url).replace('https://datafeed.dukascopy.com', origin), options);
