// Window routing of the boot, decided without a page.

/**
 * Which boot a window runs: the window kind (of `kinds`, the names features registered) its query
 * string or its label names, else "main". The label counts because some shells drop the query.
 */
export function windowRoute({ search = '', label = '' } = {}, kinds = []) {
  return kinds.find((kind) => search.includes(kind) || label === kind) ?? 'main';
}
