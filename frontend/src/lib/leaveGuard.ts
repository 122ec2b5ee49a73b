// Forms with typed text that is not saved yet. The shell's navigation asks before leaving a page that
// holds one (beside the running-AI question), and a screen asks the same before it replaces its own
// form (another student, another subject).

import { useEffect } from 'react';

export const UNSAVED_CONFIRM = '저장하지 않은 내용이 있습니다. 이 화면을 떠나시겠습니까?';

export interface LeaveGuard {
  /** Marks (or unmarks) one form as holding unsaved changes. */
  set: (form: object, dirty: boolean) => void;
  unsaved: () => boolean;
}

export function createLeaveGuard(): LeaveGuard {
  const dirtyForms = new Set<object>();
  return {
    set: (form, dirty) => {
      if (dirty) dirtyForms.add(form);
      else dirtyForms.delete(form);
    },
    unsaved: () => dirtyForms.size > 0,
  };
}

// One guard for the window: the pages mark, the shell asks.
const windowGuard = createLeaveGuard();

export function hasUnsavedChanges(): boolean {
  return windowGuard.unsaved();
}

/** True when there is nothing to lose or the teacher agrees to drop it. */
export function confirmDiscard(dirty: boolean, ask: (text: string) => boolean = (text) => window.confirm(text)): boolean {
  return !dirty || ask(UNSAVED_CONFIRM);
}

/** The shell's question before showing another page. */
export function confirmLeave(ask?: (text: string) => boolean): boolean {
  return confirmDiscard(hasUnsavedChanges(), ask);
}

/** Keeps a form's mark while the component is mounted and `dirty` holds. */
export function useUnsavedChanges(dirty: boolean): void {
  useEffect(() => {
    if (!dirty) return;
    const form = {};
    windowGuard.set(form, true);
    return () => {
      windowGuard.set(form, false);
    };
  }, [dirty]);
}
