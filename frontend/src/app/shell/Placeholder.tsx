import { PLACEHOLDER_TEXT } from '../texts.ts';

export function Placeholder({ title }: { title: string }) {
  return (
    <section className="placeholder" aria-label={title}>
      <i className="fi fi-rr-plug" aria-hidden="true" />
      <h2>{title}</h2>
      <p>{PLACEHOLDER_TEXT}</p>
    </section>
  );
}
