// The page's application entry: every shell module in load order, then the boot.
import './globals.js';
import '../store/qm-store.js';
import { installPageBehaviours } from './page.js';
import './themes.js';
import '../charts/shared-chart-preferences.js';
import '../store/profiles-window.js';
import '../store/profile-selector.js';
import { runBoot } from './boot.js';

installPageBehaviours();
runBoot();
