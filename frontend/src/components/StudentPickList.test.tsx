// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { StudentPickList } from './StudentPickList.tsx';

afterEach(cleanup);

const students = [{ id: 'st-1', number: 1, name: '김하늘' }, { id: 'st-2', number: 2, name: '이바다' }];

describe('StudentPickList', () => {
  it.each([
    [true, [], '불러오는 중...'],
    [false, [], '학생관리에서학생을 먼저 등록하세요.'],
  ])('while loading %s with %j students reads %s', (loading, list, text) => {
    render(<StudentPickList students={list} loading={loading} selectedId={null} onChoose={() => undefined} />);
    expect(screen.getByRole('heading').textContent).toBe('학생 목록 (0명)');
    expect(screen.getByRole('complementary').querySelector('p')?.textContent).toBe(text);
  });

  it('lists number and name, marks the chosen one and reports a choice', () => {
    const onChoose = vi.fn();
    render(<StudentPickList students={students} loading={false} selectedId="st-2" onChoose={onChoose} extra={(s) => (s.id === 'st-1' ? <span>95점</span> : null)} />);
    expect(screen.getByRole('heading').textContent).toBe('학생 목록 (2명)');
    expect(screen.getByRole('button', { name: '2번 이바다' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: '1번 김하늘 95점' }));
    expect(onChoose).toHaveBeenCalledWith(students[0]);
  });
});
