/** One blank of a form template (the template's schema is a list of these). */
export type TemplateFieldType = 'text' | 'date' | 'checkbox' | 'number' | 'longtext';

export interface TemplateField {
  type: TemplateFieldType;
  label: string;
  /** 0-based position in the list. */
  order: number;
}

/** One piece of a template's body: a run of text or a blank. Empty members are left out. */
export interface TemplateBlock {
  kind: 'text' | 'field';
  text?: string;
  label?: string;
  ftype?: TemplateFieldType;
}
