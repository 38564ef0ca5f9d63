// Markup of the tool rail and of its flyout menus. Controls carry data-action names that the
// rail's own listener runs; tools and menus are named in data attributes.
import { attrIf, html } from '../../lib/index.js';
import { ICON_GLYPHS, TOOL_GROUPS, TOOL_HEADINGS } from '../engine/index.js';
import { CONTROL_ICONS, toolIcon } from './icons.js';
import { CURSORS, MAGNET_MODES, RAIL_TEXTS, REMOVE_ITEMS, removeDisabled, SCOPE_MENUS } from './rail-state.js';

const toolName = (id) => Object.values(TOOL_GROUPS).flat().find(([tool]) => tool === id)?.[1] ?? id;

function button(action, icon, title, { pressed = null, disabled = false, data = '', menu = null } = {}) {
  return html`<button type="button" class="chart-rail-button${pressed ? ' active' : ''}" data-action="${action}" title="${title}" aria-label="${title}"
 ${pressed === null ? '' : html`aria-pressed="${pressed ? 'true' : 'false'}"`} ${menu ? html`aria-haspopup="menu" data-menu="${menu}"` : ''} ${attrIf(disabled, 'disabled')} ${data}><i class="ti ${icon}"></i></button>`;
}

// A button with the "›" arrow that opens its menu beside it.
const withArrow = (main, menu, title) => html`<div class="chart-rail-pair">${main}<button type="button" class="chart-rail-arrow" data-action="chartRailMenu" data-menu="${menu}" aria-haspopup="menu" title="${title}" aria-label="${title}">›</button></div>`;

/** The rail's markup for its model (rail-state.js). */
export function railMarkup(m) {
  const cursor = CURSORS.find(([value]) => value === m.cursor.value) ?? CURSORS[0];
  return html`${button('chartRailMenu', CONTROL_ICONS[cursor[0]], `${RAIL_TEXTS.cursor}: ${cursor[1]}`, { pressed: m.cursor.pressed, menu: 'cursor' })}
${m.groups.map((g) => withArrow(
    button('chartToolPick', toolIcon(g.icon), toolName(g.tool), { pressed: g.pressed, data: html`data-tool="${g.tool}" data-group="${g.group}"` }),
    `group:${g.group}`, g.group,
  ))}
<span class="chart-rail-gap"></span>
${button('chartToolMeasure', CONTROL_ICONS.measure, RAIL_TEXTS.measure, { pressed: m.measure })}
${button('chartToolZoomIn', CONTROL_ICONS.zoomIn, RAIL_TEXTS.zoomIn, { pressed: m.zoomIn })}
${m.zoomOut ? button('chartToolZoomOut', CONTROL_ICONS.zoomOut, RAIL_TEXTS.zoomOut) : ''}
${button('chartRailMenu', CONTROL_ICONS.magnet, m.magnet.title, { pressed: m.magnet.mode !== 'off', menu: 'magnet' })}
<span class="chart-rail-gap"></span>
${button('chartToolKeep', CONTROL_ICONS.keep, RAIL_TEXTS.keep, { pressed: m.keep })}
${button('chartRailMenu', CONTROL_ICONS.lock, RAIL_TEXTS.lock, { pressed: m.lock, menu: 'lock' })}
${button('chartRailMenu', CONTROL_ICONS.hide, RAIL_TEXTS.hide, { pressed: m.hide, menu: 'hide' })}
${button('chartRailMenu', CONTROL_ICONS.remove, RAIL_TEXTS.remove, { menu: 'remove' })}
${button('chartRailFavorites', CONTROL_ICONS.favorites, RAIL_TEXTS.favorites, { pressed: m.showFavorites })}
<span class="chart-rail-gap"></span>
${button('chartToolUndo', CONTROL_ICONS.undo, RAIL_TEXTS.undo, { disabled: !m.canUndo })}
${button('chartToolRedo', CONTROL_ICONS.redo, RAIL_TEXTS.redo, { disabled: !m.canRedo })}`;
}

const item = (action, label, { checked = null, disabled = false, data = '', icon = '' } = {}) => html`<button type="button" class="chart-menu-item"
 role="${checked === null ? 'menuitem' : 'menuitemcheckbox'}" ${checked === null ? '' : html`aria-checked="${checked ? 'true' : 'false'}"`} data-action="${action}" ${attrIf(disabled, 'disabled')} ${data}>${icon ? html`<i class="ti ${icon}"></i>` : ''}<span>${label}</span>${checked ? html`<i class="ti ti-check chart-menu-tick"></i>` : ''}</button>`;

function groupMenu(group, favorites) {
  if (group === 'Icons') {
    return html`<div class="chart-menu-glyphs">${ICON_GLYPHS.map((glyph) => html`<button type="button" class="chart-menu-glyph" role="menuitem" data-action="chartToolGlyph" data-glyph="${glyph}" title="Place ${glyph}" aria-label="Place ${glyph}">${glyph}</button>`)}</div>`;
  }
  return TOOL_GROUPS[group].map(([id, name]) => {
    const favorite = favorites.includes(id);
    return html`${TOOL_HEADINGS[id] ? html`<div class="chart-menu-heading" role="presentation">${TOOL_HEADINGS[id]}</div>` : ''}<div class="chart-menu-row">
${item('chartToolPick', name, { data: html`data-tool="${id}"`, icon: toolIcon(id) })}
<button type="button" class="chart-menu-star${favorite ? ' on' : ''}" data-action="chartToolFavorite" data-tool="${id}" aria-pressed="${favorite ? 'true' : 'false'}" aria-label="Favorite ${name}" title="Favorite ${name}">${favorite ? '★' : '☆'}</button></div>`;
  });
}

/** The flyout menu `menu` ("cursor", "group:<name>", "magnet", "lock", "hide", "remove"). */
export function menuMarkup(menu, { state, prefs }) {
  const scopes = state.scopes ?? {};
  let body = '';
  if (menu === 'cursor') body = CURSORS.map(([value, label]) => item('chartRailCursor', label, { checked: (state.cursor ?? 'crosshair') === value, data: html`data-cursor="${value}"`, icon: CONTROL_ICONS[value] }));
  else if (menu.startsWith('group:')) body = groupMenu(menu.slice(6), prefs?.favorites ?? []);
  else if (menu === 'magnet') body = MAGNET_MODES.map(([mode, label]) => item('chartRailMagnet', label, { checked: state.magnet === mode, data: html`data-magnet="${mode}"` }));
  else if (menu === 'lock' || menu === 'hide') {
    body = html`${SCOPE_MENUS[menu].map((entry, i) => item('chartRailScope', entry.label, { checked: entry.ticked(scopes), data: html`data-index="${i}"` }))}${menu === 'hide' ? item('chartToolShowHidden', RAIL_TEXTS.showHidden) : ''}`;
  } else if (menu === 'remove') body = REMOVE_ITEMS.map((entry, i) => item('chartRailRemove', entry.label, { disabled: removeDisabled(entry, scopes), data: html`data-index="${i}"` }));
  return html`<div class="chart-rail-menu" role="menu" data-rail-menu="${menu}">${body}</div>`;
}
