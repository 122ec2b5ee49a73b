import { describe, expect, it } from 'vitest';
import { backupReasonLabel } from './backupLabels.ts';

describe('roster snapshot reason labels', () => {
  it.each([
    ['mode_switch_to_school', '학교용 모드로 전환 시 백업'],
    ['sync_overwrite', '학교 명단 동기화 시 자동 백업'],
    ['manual', '수동 백업'],
    ['excel_import', '엑셀 일괄 등록 시 자동 백업'],
    ['나만의 이유', '나만의 이유'],
    ['toString', 'toString'],
    ['', '백업'],
  ])('%j → %j', (reason, label) => {
    expect(backupReasonLabel(reason)).toBe(label);
  });
});
