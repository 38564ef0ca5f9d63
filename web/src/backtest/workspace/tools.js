// Tools that later features add to the backtest workspace (the order ticket, overlays, drawings):
// each registers once and is mounted into the workspace's tool area with access to the engine,
// the replay chart and the state.

const tools = new Map();

/** Registers a tool: {id, mount(host, {engine(), replay(), state()}) → unmount?}. */
export function registerBacktestChartTool(tool) {
  if (!tool?.id || typeof tool.mount !== 'function') throw new Error('a backtest chart tool needs an id and a mount');
  if (tools.has(tool.id)) throw new Error(`the backtest chart tool "${tool.id}" is registered twice`);
  tools.set(tool.id, tool);
}

/**
 * Mounts every registered tool into `host`; a tool that fails is removed again and `onFailure()`
 * hears it once. Answers a function that unmounts them.
 */
export function mountBacktestTools(host, context, onFailure = () => {}) {
  if (!host) return () => {};
  const unmounts = [];
  let failed = false;
  for (const tool of tools.values()) {
    const element = document.createElement('div');
    element.dataset.backtestTool = tool.id;
    host.append(element);
    try {
      const unmount = tool.mount(element, context);
      if (typeof unmount === 'function') unmounts.push(unmount);
    } catch (error) {
      console.error(`the backtest chart tool "${tool.id}" failed to mount`, error);
      element.remove();
      failed = true;
    }
  }
  if (failed) onFailure();
  return () => {
    for (const unmount of unmounts.splice(0)) unmount();
    host.replaceChildren();
  };
}
