// The usage-help topics of the record screens' "사용법" button.

export interface UsageHelpTopic {
  title: string;
  intro: string;
  sections: { heading: string; lines: string[] }[];
}

export const USAGE_HELP_TOPICS: Record<string, UsageHelpTopic> = {
  counseling: {
    title: '상담 및 관찰 기록 사용법',
    intro: '학생별 상담·관찰 내용을 기록하고, 짧은 키워드만으로 AI가 나이스 규정에 맞는 문장을 완성해 줍니다.',
    sections: [
      { heading: '기본 사용', lines: ['상단에서 학생을 선택하고 [새 기록 추가]를 누릅니다.', '기록 날짜와 영역 유형을 고른 뒤 내용을 입력합니다.'] },
      { heading: 'AI 활용', lines: ['짧은 키워드를 적고 [AI 문장 생성]을 누르면 자연스러운 문장으로 완성됩니다.', '생성된 문장은 그대로 저장하거나 직접 다듬을 수 있습니다.'] },
    ],
  },
  'behavior-opinion': {
    title: '행동특성 및 종합의견 사용법',
    intro: '학급 학생마다 행동특성 및 종합의견을 한 칸씩 작성합니다. AI 일괄 자동 생성은 상담·생활·평가·교과 기록을 바탕으로 학급 전체의 초안을 만듭니다.',
    sections: [
      { heading: '직접 작성', lines: ['학생 칸에 내용을 쓰고 칸 밖을 누르면 바로 저장됩니다.', '바뀌기 전의 글은 [작성 히스토리]에 보관되어 [이 기록으로 복구]로 되돌릴 수 있습니다.'] },
      { heading: 'AI 일괄 자동 생성', lines: ['[AI 일괄 자동 생성]을 누르면 학생 순서대로 초안을 만들어 바로 저장합니다.', '진행 중에는 [취소]로 멈출 수 있고, 이미 저장된 학생의 글은 그대로 남습니다.', '칸 아래의 나이스 점검 표시로 글자 수와 표현을 확인한 뒤 사용하세요.'] },
      { heading: '나이스로 옮기기', lines: ['[나이스 자동 클립보드]를 켜면 창이 항상 위에 고정되고, [클릭하여 복사하기]를 누를 때마다 그 학생의 글이 복사됩니다.'] },
    ],
  },
  'performance-plan': {
    title: '수행평가 계획/자동채점 사용법',
    intro: '수행평가 계획서를 올리면 과목·영역별 항목을 정리하고, 학생 답안을 AI로 자동 채점합니다.',
    sections: [
      { heading: '계획 등록', lines: ['수행평가 계획서 파일을 업로드하면 평가 과목과 항목이 리스트로 정리됩니다.'] },
      { heading: '자동 채점', lines: ['학생 답안을 올리면 항목 기준에 따라 AI가 채점하고 유사도 신호를 함께 보여줍니다.', '채점 결과는 교사가 검토·수정한 뒤 확정합니다.'] },
    ],
  },
  curriculum: {
    title: '교과학습발달상황 사용법',
    intro: '과목별 학습 발달 상황을 작성합니다. 수행평가 결과를 근거로 생성 설정을 자동으로 채울 수 있습니다.',
    sections: [{ heading: '기본 사용', lines: ['학생과 과목을 선택하고 성취기준/성취수준을 참고하여 내용을 작성합니다.', '키워드 입력 후 AI 생성으로 규정에 맞는 문장을 완성합니다.'] }],
  },
  feedback: {
    title: '의견/오류 접수 사용법',
    intro: '사용 중 불편한 점이나 기능 오류를 운영팀에 전달합니다.',
    sections: [{ heading: '접수 방법', lines: ['접수 유형(오류/의견/제안)을 고르고 제목과 내용을 적어 [접수하기]를 누릅니다.', '회신 이메일을 남기면 답변을 받을 수 있습니다.'] }],
  },
};

export function usageHelpTopic(topic: string): UsageHelpTopic {
  return (Object.hasOwn(USAGE_HELP_TOPICS, topic) ? USAGE_HELP_TOPICS[topic] : undefined) ?? { title: '사용법', intro: '이 메뉴의 사용법 안내는 곧 추가됩니다. 궁금한 점은 [의견/오류 접수]로 문의해 주세요.', sections: [] };
}
