// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { StartScreen } from './StartScreen.tsx';
import { RECENT_LOGS_FAILED } from './texts.ts';

afterEach(cleanup);

describe('StartScreen', () => {
  it('shows the recent log lines', async () => {
    const text = '[RAG] knowledge index is not built yet\n[core] started';
    render(<StartScreen loadRecentLogs={() => Promise.resolve(text)} />);

    const logs = await screen.findByTestId('recent-logs');
    expect(logs.tagName).toBe('PRE');
    expect(logs.textContent).toBe(text);
  });

  it('shows a failure as text, never as markup', async () => {
    const message = '<img src=x onerror=alert(1)> 코어 호출 실패';
    render(<StartScreen loadRecentLogs={() => Promise.reject(new Error(message))} />);

    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(`${RECENT_LOGS_FAILED}: ${message}`);
    expect(alert.querySelector('img')).toBeNull();
    expect(screen.queryByTestId('recent-logs')).toBeNull();
  });
});
