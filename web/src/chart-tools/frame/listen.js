// Listening on one event target with a table of handlers, and stopping again in one call.

/**
 * Adds each `{type: handler}` of `handlers` to `target` (nothing when there is no target, as for a
 * missing visual viewport) with `options`. Answers the function that removes them all again.
 */
export function listen(target, handlers, options) {
  const entries = Object.entries(handlers);
  for (const [type, handler] of entries) target?.addEventListener(type, handler, options);
  return () => {
    for (const [type, handler] of entries) target?.removeEventListener(type, handler, options);
  };
}
