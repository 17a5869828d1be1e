// The program's own page: its views over the control API, and the contract the shell relies on.
// What it asks of the shell: the page address with "?casPort=" and "&casSecret=" (the control
// API's access secret, which the page keeps for this tab and takes out of its address at once),
// window.casRecoveryPort after a port change, window.getAndClearErrorLogs (errorlog.js), the
// APP_CLOSE_EVENT push, full-screen requests, the "trackpadPinch" and "trackpadTwoFingerDoubleTap"
// window events. Of the back end, first of all: FILE_MANAGEMENT LOAD_ANGULAR_VIEW (once per page),
// SUBSCRIBE_APP_EVENT, CLOSE and CANCEL_EXIT; each view and source asks for its own.

import { client } from './core/client.js';
import { takeSecret, startPort } from './core/address.js';
import { store } from './core/store.js';
import { h, setText } from './core/dom.js';
import { announce } from './core/feedback.js';
import { startLayout } from './core/layout.js';
import { settingValue, saveSetting, startSettings } from './sources/settings.js';
import { views, findView, createView } from './views/registry.js';
import { startProjectBar } from './views/projects/projectbar.js';
import { current, save, saveToDevicesEnabled } from './sources/projects.js';
import { startSettingEffects } from './sources/system.js';

// ---- The address: the control API's port and secret -------------------------------------------
const secret = takeSecret();
const port = startPort();

// ---- Connection state ----------------------------------------------------------------------------
const STATE_WORDS = { connecting: 'Connecting', connected: 'Connected', disconnected: 'Disconnected' };

function showState(state, detail) {
    const element = document.getElementById('connection-state');
    element.dataset.state = state;
    if (state === 'error')
        setText(element, detail);
    else if (state === 'connected')
        setText(element, `Connected (${detail})`);
    else if (state === 'connecting')
        setText(element, `Connecting to ${detail}`);
    else
        setText(element, STATE_WORDS[state] || state);
    if (state === 'connected' || state === 'disconnected')
        announce(state === 'connected' ? 'Connected to the program' : 'The connection to the program was lost');
}

// ---- Colour scheme -------------------------------------------------------------------------------
const COLOR_SCHEMES = { 'Light Mode': 'light', 'Dark Mode': 'dark', 'System Mode': 'system' };

function applyColorScheme() {
    const scheme = settingValue('ColorScheme');
    const name = Object.prototype.hasOwnProperty.call(COLOR_SCHEMES, scheme) ? scheme : 'System Mode';
    document.documentElement.dataset.theme = COLOR_SCHEMES[name];
    document.getElementById('color-scheme').value = name;
}

function chooseColorScheme(scheme) {
    saveSetting('ColorScheme', scheme).catch(error => console.error('The colour scheme was not saved', error.message));
    applyColorScheme();
}

// ---- Closing -------------------------------------------------------------------------------------
function askToClose() {
    const dialog = document.getElementById('close-dialog');
    // A venue with unsaved changes is said so, with a way to save it first.
    const project = current();
    const unsaved = document.getElementById('close-unsaved');
    unsaved.hidden = !project.dirty;
    setText(unsaved, project.dirty ? `\u201c${project.name || 'The venue'}\u201d has unsaved changes.` : '');
    document.getElementById('close-save').hidden = !project.dirty;
    setText(document.getElementById('close-confirm'), project.dirty ? 'Quit without saving' : 'Quit');
    setText(document.getElementById('close-outcome'), '');
    if (!dialog.open)
        dialog.showModal();
    document.getElementById(project.dirty ? 'close-save' : 'close-confirm').focus();
}

function answerClose(quit) {
    document.getElementById('close-dialog').close();
    client.send('FILE_MANAGEMENT', { command: quit ? 'CLOSE' : 'CANCEL_EXIT' });
}

function saveAndClose() {
    const outcome = document.getElementById('close-outcome');
    outcome.dataset.kind = 'busy';
    setText(outcome, 'Saving\u2026');
    save().then(() => answerClose(true), error => {
        outcome.dataset.kind = 'error';
        setText(outcome, `Not saved: ${error.message}`);
    });
}

// ---- Navigation ----------------------------------------------------------------------------------
const mounted = new Map(); // view id -> its element, made when first shown and kept
let shown = '';

function viewFromAddress() {
    const id = window.location.hash.replace(/^#/, '');
    return findView(id) || views[0];
}

async function show(view) {
    if (shown === view.id)
        return;
    shown = view.id;
    for (const link of document.querySelectorAll('#views-nav a'))
        if (link.dataset.view === view.id)
            link.setAttribute('aria-current', 'page');
        else
            link.removeAttribute('aria-current');
    let element = mounted.get(view.id);
    if (!element) {
        try {
            element = await createView(view);
        } catch (e) {
            console.error('The view could not be loaded', view.id, e);
            element = h('p', { class: 'outcome', dataset: { kind: 'error' } }, `The ${view.label} view could not be loaded.`);
        }
        mounted.set(view.id, element);
    }
    if (shown !== view.id)
        return; // another view was chosen meanwhile
    const main = document.getElementById('view');
    for (const other of main.children)
        other.hidden = other !== element;
    if (element.parentNode !== main)
        main.appendChild(element);
    element.hidden = false;
    document.title = `${view.label} \u2013 Malvent`;
}

function buildNavigation() {
    const nav = document.getElementById('views-nav');
    const list = h('ul', {}, views.map(view => h('li', {},
        h('a', { href: `#${view.id}`, dataset: { view: view.id } }, view.label))));
    nav.appendChild(list);
    window.addEventListener('hashchange', () => {
        show(viewFromAddress());
        document.getElementById('view').focus();
    });
}

// ---- Start ---------------------------------------------------------------------------------------
let viewAnnounced = false;

function start() {
    startLayout();
    buildNavigation();
    document.getElementById('color-scheme').addEventListener('change', event => chooseColorScheme(event.target.value));
    document.getElementById('close-confirm').addEventListener('click', () => answerClose(true));
    document.getElementById('close-cancel').addEventListener('click', () => answerClose(false));
    document.getElementById('close-save').addEventListener('click', saveAndClose);
    document.getElementById('close-dialog').addEventListener('cancel', event => {
        event.preventDefault(); // Escape keeps the program, as "Cancel" does
        answerClose(false);
    });
    store.watch('settings', applyColorScheme);
    applyColorScheme();

    client.onState(showState);
    client.onPush('FILE_MANAGEMENT', 'APP_CLOSE_EVENT', askToClose);
    client.standing(() => {
        if (!viewAnnounced) {
            viewAnnounced = true;
            client.send('FILE_MANAGEMENT', { command: 'LOAD_ANGULAR_VIEW' });
        }
        client.send('FILE_MANAGEMENT', { command: 'SUBSCRIBE_APP_EVENT' });
    });
    startSettings();
    startSettingEffects(settingValue, saveToDevicesEnabled);
    startProjectBar();
    show(viewFromAddress());
    client.start({ port, secret });
}

start();
