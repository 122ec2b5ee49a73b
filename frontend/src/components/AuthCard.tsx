import type { ReactNode } from 'react';
import { Logo } from './Logo.tsx';
import './components.css';

export interface AuthCardProps {
  title: string;
  subtitle: ReactNode;
  /** Added to the screen around the card. */
  screenClass?: string;
  /** Added to the card. */
  cardClass?: string;
  wide?: boolean;
  children: ReactNode;
}

/** The card of the sign-in screens: logo, title and subtitle above the screen's forms. */
export function AuthCard({ title, subtitle, screenClass = 'auth-screen', cardClass, wide, children }: AuthCardProps) {
  const card = ['auth-card', cardClass, wide === true ? 'wide' : undefined].filter((part) => part !== undefined).join(' ');
  return (
    <main className={`full-screen ${screenClass}`}>
      <div className={card}>
        <header className="auth-header">
          <Logo size={56} />
          <h1>{title}</h1>
          <p className="auth-subtitle">{subtitle}</p>
        </header>
        {children}
      </div>
    </main>
  );
}

export function InlineError({ message }: { message: string }) {
  if (message === '') return null;
  return (
    <p className="inline-error" role="alert">
      {message}
    </p>
  );
}
