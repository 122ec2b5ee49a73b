// What the settings screen's list of roster snapshots calls each snapshot's reason.

export const BACKUP_REASON_LABELS: Readonly<Record<string, string>> = {
  mode_switch_to_school: '학교용 모드로 전환 시 백업',
  sync_overwrite: '학교 명단 동기화 시 자동 백업',
  manual: '수동 백업',
  excel_import: '엑셀 일괄 등록 시 자동 백업',
};

/** The label of a reason: the table's, else the reason itself, or "백업" when empty. */
export function backupReasonLabel(reason: string): string {
  return Object.hasOwn(BACKUP_REASON_LABELS, reason) ? (BACKUP_REASON_LABELS[reason] ?? reason) : reason || '백업';
}
