// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ImportPreviewDialog } from './ImportPreviewDialog.tsx';

const columns = [{ key: 'number', label: '학번' }, { key: 'name', label: '이름' }];

afterEach(cleanup);

describe('ImportPreviewDialog', () => {
  it('marks unmatched rows, shows the counts and leaves missing cells empty', () => {
    render(
      <ImportPreviewDialog title="가져오기" columns={columns} matched={1} unmatched={1} note="안내" busy={false}
        rows={[{ number: 3, name: '박가람', matched: true }, { name: '홍길동', matched: false }]}
        onConfirm={() => undefined} onCancel={() => undefined} />,
    );
    const dialog = screen.getByRole('dialog', { name: '가져오기' });
    expect(within(dialog).getByText('매칭 1건')).toBeTruthy();
    expect(within(dialog).getByText('미매칭 1건 (가져오기 제외)')).toBeTruthy();
    const rows = within(dialog).getAllByRole('row');
    expect(rows.map((row) => row.textContent)).toEqual(['상태학번이름', '✓3박가람', '미매칭홍길동']);
    expect(rows[2]?.className).toBe('is-unmatched');
  });

  it('cancels from outside only when not busy, and reads busy on its confirm button', () => {
    const onCancel = vi.fn();
    const { container, rerender } = render(
      <ImportPreviewDialog title="행사" columns={columns} rows={[]} busy={false} onConfirm={() => undefined} onCancel={onCancel} />,
    );
    expect(screen.getByText('표시할 행이 없습니다.')).toBeTruthy();
    expect(screen.queryByText(/매칭/)).toBeNull();
    const backdrop = container.querySelector('.modal-backdrop');
    if (backdrop === null) throw new Error('no backdrop');
    fireEvent.mouseDown(backdrop);
    expect(onCancel).toHaveBeenCalledTimes(1);
    rerender(<ImportPreviewDialog title="행사" columns={columns} rows={[]} busy onConfirm={() => undefined} onCancel={onCancel} />);
    fireEvent.mouseDown(backdrop);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '가져오는 중…' })).toHaveProperty('disabled', true);
  });
});
