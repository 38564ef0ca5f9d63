// Style templates: appearances of drawing styles, template scopes and names, the template menu.
export { appearanceOf, applyAppearance, LEVEL_LISTS } from './appearance.js';
export { deleteConfirmMarkup, templateMenuMarkup } from './markup.js';
export {
  deleteTemplate, saveTemplate, TEMPLATE_TEXTS, templateScope, templatesOfScope,
} from './rules.js';
