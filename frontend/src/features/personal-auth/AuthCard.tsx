import type { ReactNode } from 'react';
import { Logo } from '../../components/Logo.tsx';
import { HEADING } from './texts.ts';
import './auth.css';

export function AuthCard({ subtitle, children, wide }: { subtitle: string; children: ReactNode; wide?: boolean }) {
  return (
    <main className="full-screen auth-screen">
      <div className={`auth-card${wide === true ? ' wide' : ''}`}>
        <header className="auth-header">
          <Logo size={56} />
          <h1>{HEADING}</h1>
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
