// Page-wide toast notifications: any module may push one; the one <Toaster /> of the root shows them.

export type ToastKind = 'success' | 'error' | 'info' | 'warning';

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastOptions {
  description?: string;
  /** Milliseconds on screen; 4 s unless given; Infinity keeps it until it is closed. */
  duration?: number;
  action?: ToastAction;
  /** A toast with a key is never shown twice at once: pushing it again while it shows does nothing. */
  key?: string;
}

export interface Toast extends ToastOptions {
  id: number;
  kind: ToastKind;
  title: string;
}

type Listener = (toasts: readonly Toast[]) => void;

const DEFAULT_DURATION_MS = 4000;
let toasts: readonly Toast[] = [];
let nextId = 1;
const listeners = new Set<Listener>();
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const listener of listeners) listener(toasts);
}

export function dismissToast(id: number): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  publish(toasts.filter((toast) => toast.id !== id));
}

function push(kind: ToastKind, title: string, options: ToastOptions = {}): number {
  if (options.key !== undefined) {
    const showing = toasts.find((toast) => toast.key === options.key);
    if (showing !== undefined) return showing.id;
  }
  const id = nextId;
  nextId += 1;
  publish([...toasts, { ...options, id, kind, title }]);
  const duration = options.duration ?? DEFAULT_DURATION_MS;
  if (Number.isFinite(duration)) {
    timers.set(
      id,
      setTimeout(() => {
        dismissToast(id);
      }, duration),
    );
  }
  return id;
}

export const toast = {
  success: (title: string, options?: ToastOptions) => push('success', title, options),
  error: (title: string, options?: ToastOptions) => push('error', title, options),
  info: (title: string, options?: ToastOptions) => push('info', title, options),
  warning: (title: string, options?: ToastOptions) => push('warning', title, options),
};

export function subscribeToasts(listener: Listener): () => void {
  listeners.add(listener);
  listener(toasts);
  return () => {
    listeners.delete(listener);
  };
}

export function currentToasts(): readonly Toast[] {
  return toasts;
}
