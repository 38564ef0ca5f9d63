// The page's entry: the kernel, then every feature of this build registering what it adds, in
// the order their start-up steps run; then the boot.
import * as account from './account/index.js';
import * as ai from './ai/index.js';
import * as analytics from './analytics/index.js';
import * as app from './app/index.js';
import * as backtest from './backtest/index.js';
import * as backup from './backup/index.js';
import * as charts from './charts/index.js';
import * as chartTools from './chart-tools/index.js';
import * as coach from './coach/index.js';
import * as companion from './companion/index.js';
import * as journal from './journal/index.js';
import * as lib from './lib/index.js';
import * as market from './market/index.js';
import * as markets from './markets/index.js';
import * as onboarding from './onboarding/index.js';
import * as profiles from './profiles/index.js';
import * as recovery from './recovery/index.js';
import * as settings from './settings/index.js';
import * as simulated from './simulated/index.js';
import * as themes from './themes/index.js';
import * as updates from './updates/index.js';

app.installKernel();
themes.install();
charts.install();
profiles.install();
markets.install();
journal.install();
market.install();
analytics.install();
settings.install();
onboarding.install();
backtest.install();
simulated.install();
chartTools.install();
recovery.install();
backup.install();
companion.install();
account.install();
ai.install();
coach.install();
updates.install();

app.startPage();

/**
 * What the page tests reach by importing this module again (the same instance): the kernel, the
 * helpers and each feature's public face. Nothing of it is put on the window.
 */
export const testHooks = { account, ai, app, coach, lib, charts, chartTools, companion, profiles, themes, market, markets, analytics, journal, settings, onboarding, backtest, simulated, recovery, backup, updates };
