// The control of one action group of the venue: the group's values are texts (gain, delay) or
// numbers (mute, an EQ band's values); a switch's law names its two states in words
// ({off: '0', on: '1', offWord, onWord}), any other value reads as mixed (the loudspeakers differ).

import { ParamControl } from '../details/paramcontrol.js';

// A group's set answers once its loudspeakers took the value: up to the longest lock-step wait.
export const SET_TIMEOUT_MS = 65000;

let lastSent = null; // the gain or delay control (law.contribution) whose change went out last

// The control a refusal of the program is about: the one that sent the last change.
export function lastGroupChange() {
    return lastSent;
}

export class GroupControl extends ParamControl {
    wireValue(value) {
        if (this.law.kind === 'switch')
            return Number(value);
        const number = typeof value === 'number' ? value : parseFloat(value);
        return this.law.format === 'string' && isFinite(number) ? number.toFixed(this.law.decimals) : value;
    }

    describeValue(value) {
        if (this.law.kind !== 'switch')
            return super.describeValue(value);
        const text = value === undefined || value === null ? '' : String(value);
        return text === this.law.on ? this.law.onWord : text === this.law.off ? this.law.offWord : text ? 'Mixed' : '';
    }

    send(value) {
        if (this.law.contribution)
            lastSent = this;
        super.send(value);
    }

    // The program refused the change: the loudspeakers keep their values.
    refused(words) {
        this.pending = null;
        this.outcome.fail(new Error(words));
        this.show();
    }
}

