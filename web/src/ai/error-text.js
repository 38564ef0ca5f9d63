// The user's text of an AI failure as every screen shows it: the AI's codes by its own table, the
// session's codes in the account's sentences.
import { accountErrorText } from '../account/index.js';
import { aiErrorMessage as aiErrorText } from './rules.js';

/** The sentence for an AI client's error. */
export const aiErrorMessage = (error) => aiErrorText(error, undefined, accountErrorText);
