// Page actions for controls of several live instances of one widget: each action runs on the
// instance that owns the pressed control.

/**
 * The actions `names` over `owners` (a Set of {owns(element), run(name, element)}), for
 * registerActions; a control no owner holds does nothing.
 */
export function ownerActions(names, owners) {
  return Object.fromEntries(names.map((name) => [name, (element) => {
    for (const owner of owners) if (owner.owns(element)) return owner.run(name, element);
    return undefined;
  }]));
}
