import { use, type ComponentType } from 'react';

/** A screen whose code is fetched on first use (or on `preload`), then drawn at once like any other. */
export type LazyScreen<P extends object> = ComponentType<P> & { preload: () => Promise<unknown> };

/**
 * Like `React.lazy`, with a `preload` that fetches the code ahead of use: a screen preloaded (or shown
 * once) renders in the same pass as the click that opens it, without a fallback in between.
 */
export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): LazyScreen<P> {
  let loaded: ComponentType<P> | undefined;
  let pending: Promise<ComponentType<P>> | undefined;
  const preload = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // A failed fetch (the program restarted under a new build) may be tried again.
        pending = undefined;
        throw error;
      },
    ));
  function Screen(props: P) {
    const Component = loaded ?? use(preload());
    return <Component {...props} />;
  }
  return Object.assign(Screen, { preload });
}
