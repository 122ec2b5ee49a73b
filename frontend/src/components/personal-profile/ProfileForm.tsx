import { useEffect, useId, useRef, useState, type SyntheticEvent, type ReactNode } from 'react';
import { call, has } from '../../lib/app.ts';
import { adminBase } from '../../lib/endpoints.ts';
import { errorMessage, isRecord, textOf } from '../../lib/errors.ts';
import { useUnsavedChanges } from '../../lib/leaveGuard.ts';
import { errorIdOf, Field as SharedField, InputField, type FieldProps } from '../FormParts.tsx';
import { PositionPicker } from '../PositionPicker.tsx';
import { Spinner } from '../Spinner.tsx';
import { toast } from '../toast.ts';
import {
  buildPayload,
  EMPTY_FIELDS,
  fieldsChanged,
  fieldsFromProfile,
  fillEmpty,
  parseSchools,
  passwordNote,
  profileProblem,
  registrationProblem,
  shouldSearchSchool,
  submitBlockers,
  submitDisabled,
  type FieldProblem,
  type ProfileFields,
  type SchoolResult,
} from './logic.ts';
import { BLOCKER, FORM, REGISTRATION } from './texts.ts';
import './profile.css';

export interface ProfileFormProps {
  initialProfile?: Record<string, unknown>;
  submitLabel: string;
  /** Shown on the button while the saved action runs; "저장 중..." unless given. */
  busyLabel?: string;
  /** Receives the payload once it is valid (and stored, when saving locally). */
  onSaved: (payload: Record<string, unknown>) => Promise<void> | void;
  secondary?: { label: string; onClick: () => void };
  compact?: boolean;
  schoolRequired?: boolean;
  signup?: boolean;
  saveLocally?: boolean;
  /** Ask before the page is left with changed fields (a form of its own page, not a step of a flow). */
  guardLeave?: boolean;
}

const SEARCH_DELAY_MS = 350;

function Required() {
  return (
    <span className="required" aria-hidden="true">
      {' *'}
    </span>
  );
}

function Field(props: Omit<FieldProps, 'className'>) {
  return <SharedField {...props} className="form-field" />;
}

export function ProfileForm({
  initialProfile,
  submitLabel,
  busyLabel,
  onSaved,
  secondary,
  compact = false,
  schoolRequired = false,
  signup = false,
  saveLocally = true,
  guardLeave = false,
}: ProfileFormProps) {
  const id = useId();
  const variant = { signup, schoolRequired };
  const [fields, setFields] = useState<ProfileFields>(() =>
    initialProfile === undefined ? EMPTY_FIELDS : fieldsFromProfile(initialProfile),
  );
  const [saving, setSaving] = useState(false);
  // The problem found by the last submit, marked on its field until that field changes.
  const [problem, setProblem] = useState<FieldProblem | null>(null);
  const [searchAvailable, setSearchAvailable] = useState(false);
  const [searching, setSearching] = useState(false);
  const [found, setFound] = useState<{ query: string; schools: SchoolResult[] }>({ query: '', schools: [] });
  const [registrationOpen, setRegistrationOpen] = useState(false);
  const filled = useRef(initialProfile !== undefined);
  // The fields as last read or saved: changes against them are unsaved.
  const [stored, setStored] = useState<ProfileFields>(fields);
  useUnsavedChanges(guardLeave && fieldsChanged(stored, fields));

  const set = <K extends keyof ProfileFields>(key: K, value: ProfileFields[K]) => {
    setFields((current) => ({ ...current, [key]: value }));
    setProblem((current) => (current?.field === key ? null : current));
  };
  const errorOf = (key: keyof ProfileFields) => (problem?.field === key ? problem.message : undefined);

  useEffect(() => {
    if (filled.current) return;
    filled.current = true;
    call<unknown>('GetPersonalProfile').then(
      (profile) => {
        setFields((current) => fillEmpty(current, fieldsFromProfile(profile)));
        setStored((current) => fillEmpty(current, fieldsFromProfile(profile)));
      },
      () => undefined,
    );
  }, []);

  useEffect(() => {
    if (!schoolRequired) return;
    has('SearchSchool').then(setSearchAvailable, () => {
      setSearchAvailable(false);
    });
  }, [schoolRequired]);

  const searchWanted = searchAvailable && shouldSearchSchool(fields.schoolName, fields.schoolCode);
  useEffect(() => {
    if (!searchWanted) return;
    const query = fields.schoolName.trim();
    let current = true;
    const timer = setTimeout(() => {
      setSearching(true);
      call<unknown>('SearchSchool', query).then(
        (reply) => {
          if (current) setFound({ query, schools: parseSchools(reply) });
        },
        () => {
          if (current) setFound({ query, schools: [] });
        },
      ).finally(() => {
        if (current) setSearching(false);
      });
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [searchWanted, fields.schoolName]);
  // Results of an older name are never offered for the name now typed.
  const schools = found.query === fields.schoolName.trim() ? found.schools : [];

  async function submit(event: SyntheticEvent) {
    event.preventDefault();
    const found = profileProblem(fields, variant);
    setProblem(found);
    if (found !== null) {
      toast.warning(found.message);
      document.getElementById(`${id}-${found.field}`)?.focus();
      return;
    }
    const payload = buildPayload(fields, variant);
    setSaving(true);
    try {
      if (saveLocally) await call('SavePersonalProfile', payload);
      await onSaved(payload);
      setStored(fields);
    } catch (error) {
      toast.error(errorMessage(error) || FORM.saveFailed);
    } finally {
      setSaving(false);
    }
  }

  const note = signup ? passwordNote(fields.password, fields.confirm) : null;
  const blockers = saving ? [] : submitBlockers(fields, variant);
  const text = (key: keyof ProfileFields, label: ReactNode, props: { max: number; placeholder?: string; type?: string }, fieldNote?: ReactNode) => (
    <InputField
      className="form-field"
      id={`${id}-${key}`}
      label={label}
      note={fieldNote}
      type={props.type ?? 'text'}
      maxLength={props.max}
      placeholder={props.placeholder}
      error={errorOf(key)}
      value={fields[key] as string}
      onChange={(typed) => {
        set(key, typed);
      }}
    />
  );

  return (
    <form className={`profile-form${compact ? ' compact' : ''}`} onSubmit={(event) => void submit(event)} noValidate>
      {signup &&
        text('email', <>{FORM.email}<Required /></>, { max: 120, placeholder: FORM.emailPlaceholder, type: 'email' }, FORM.emailNote)}
      {!signup && initialProfile !== undefined && textOf(initialProfile, 'login_id') !== '' && (
        <Field id={`${id}-loginId`} label={FORM.loginId}>
          <input id={`${id}-loginId`} type="text" value={fields.loginId} readOnly />
        </Field>
      )}
      {text('name', <>{FORM.name}<Required /></>, { max: 40, placeholder: FORM.namePlaceholder })}
      {text('phone', <>{FORM.phone}<Required /></>, { max: 20, placeholder: FORM.phonePlaceholder, type: 'tel' }, FORM.phoneNote)}
      <Field
        id={`${id}-position`}
        label={
          <>
            {FORM.position}
            {signup ? <Required /> : FORM.optional}
          </>
        }
        note={FORM.positionNote}
        error={errorOf('position')}
      >
        <PositionPicker
          id={`${id}-position`}
          invalid={errorOf('position') !== undefined}
          describedBy={errorOf('position') === undefined ? undefined : errorIdOf(`${id}-position`)}
          value={fields.position}
          schoolName={fields.schoolName}
          onChange={(value) => {
            set('position', value);
          }}
        />
      </Field>
      <Field id={`${id}-schoolName`} label={<>{FORM.schoolName}{schoolRequired && <Required />}</>} error={errorOf('schoolName')}>
        <input
          id={`${id}-schoolName`}
          aria-invalid={errorOf('schoolName') !== undefined || undefined}
          type="text"
          maxLength={60}
          placeholder={FORM.schoolPlaceholder}
          value={fields.schoolName}
          onChange={(event) => {
            const value = event.target.value;
            setFields((current) => ({ ...current, schoolName: value, schoolCode: '', schoolAddress: '', schoolRegion: '' }));
            setProblem((current) => (current?.field === 'schoolName' ? null : current));
          }}
        />
        {searchWanted && (searching || schools.length > 0) && (
          <ul className="school-results" role="listbox">
            {searching ? (
              <li className="muted">{FORM.searching}</li>
            ) : (
              schools.map((school) => (
                <li key={`${school.code}-${school.name}`} role="option" aria-selected={false}>
                  <button
                    type="button"
                    onClick={() => {
                      setFields((current) => ({
                        ...current,
                        schoolName: school.name,
                        schoolCode: school.code,
                        schoolAddress: school.address,
                        schoolRegion: school.region,
                      }));
                    }}
                  >
                    <span>{school.name}</span>
                    <small>{[school.region, school.address].filter((part) => part !== '').join(' · ')}</small>
                  </button>
                </li>
              ))
            )}
          </ul>
        )}
        {fields.schoolCode !== '' && (
          <p className="field-note">
            {fields.schoolRegion || FORM.schoolInfo} · {fields.schoolAddress} · {FORM.schoolCode}
            {fields.schoolCode}
          </p>
        )}
        {searchAvailable && (
          <button
            type="button"
            className="link"
            onClick={() => {
              setRegistrationOpen((open) => !open);
            }}
          >
            {REGISTRATION.open}
          </button>
        )}
      </Field>
      {registrationOpen && (
        <RegistrationPanel
          schoolName={fields.schoolName}
          teacher={{ name: fields.name, email: fields.email, phone: fields.phone }}
          onDone={() => {
            setRegistrationOpen(false);
          }}
        />
      )}
      <div className="form-row">
        {text('department', FORM.department, { max: 40, placeholder: FORM.departmentPlaceholder })}
        {text('taskName', FORM.taskName, { max: 40, placeholder: FORM.taskPlaceholder })}
      </div>
      <div className="form-row">
        <Field id={`${id}-grade`} label={FORM.grade}>
          <input
            id={`${id}-grade`}
            type="number"
            min={0}
            max={12}
            placeholder={FORM.gradePlaceholder}
            value={fields.grade}
            onChange={(event) => {
              set('grade', event.target.value);
            }}
          />
        </Field>
        <Field id={`${id}-class`} label={FORM.classNum}>
          <input
            id={`${id}-class`}
            type="number"
            min={0}
            max={30}
            placeholder={FORM.classPlaceholder}
            value={fields.classNum}
            onChange={(event) => {
              set('classNum', event.target.value);
            }}
          />
        </Field>
      </div>
      {signup && (
        <>
          {text('password', <>{FORM.password}<Required /></>, { max: 128, placeholder: FORM.passwordPlaceholder, type: 'password' })}
          {text(
            'confirm',
            <>{FORM.confirm}<Required /></>,
            { max: 128, placeholder: FORM.confirmPlaceholder, type: 'password' },
            note === null ? undefined : (
              <span className={note === 'match' ? 'ok' : 'error'}>{note === 'match' ? FORM.match : FORM.mismatch}</span>
            ),
          )}
          <label className="check">
            <input
              id={`${id}-consent`}
              type="checkbox"
              aria-invalid={errorOf('consent') !== undefined || undefined}
              checked={fields.consent}
              onChange={(event) => {
                set('consent', event.target.checked);
              }}
            />
            {FORM.consent}{' '}
            <a href={`${adminBase()}/privacy`} target="_blank" rel="noopener noreferrer">
              {FORM.consentLink}
            </a>
          </label>
          {errorOf('consent') !== undefined && (
            <p className="field-error" role="alert">
              {errorOf('consent')}
            </p>
          )}
        </>
      )}
      {!signup && text('email', FORM.email + FORM.optional, { max: 120, placeholder: FORM.emailPlaceholder, type: 'email' })}
      <button
        type="submit"
        className="primary wide"
        disabled={submitDisabled(fields, variant, saving)}
        aria-describedby={blockers.length > 0 ? `${id}-blockers` : undefined}
      >
        {saving ? (
          <>
            <Spinner /> {busyLabel ?? FORM.saving}
          </>
        ) : (
          submitLabel
        )}
      </button>
      {blockers.length > 0 && (
        <p className="field-note submit-blockers" id={`${id}-blockers`}>
          {BLOCKER.lead}
          {blockers.join(', ')}
        </p>
      )}
      {secondary !== undefined && (
        <button type="button" className="link small" onClick={secondary.onClick}>
          {secondary.label}
        </button>
      )}
    </form>
  );
}

function RegistrationPanel({
  schoolName,
  teacher,
  onDone,
}: {
  schoolName: string;
  teacher: { name: string; email: string; phone: string };
  onDone: () => void;
}) {
  const id = useId();
  const [level, setLevel] = useState('');
  const [region, setRegion] = useState('');
  const [address, setAddress] = useState('');
  const [memo, setMemo] = useState('');
  const [sending, setSending] = useState(false);

  async function send() {
    const problem = registrationProblem(schoolName, teacher.email, teacher.phone);
    if (problem !== null) {
      toast.warning(problem);
      return;
    }
    setSending(true);
    try {
      if (!(await has('RequestSchoolRegistration'))) {
        toast.error(REGISTRATION.unavailable);
        return;
      }
      const result = await call<unknown>(
        'RequestSchoolRegistration',
        schoolName.trim(),
        level,
        region.trim(),
        address.trim(),
        teacher.name.trim(),
        teacher.email.trim(),
        teacher.phone.trim(),
        memo.trim(),
      );
      if (isRecord(result) && result.success === true) {
        toast.success(REGISTRATION.done);
        setLevel('');
        setRegion('');
        setAddress('');
        setMemo('');
        onDone();
      } else {
        toast.error(textOf(result, 'error') || REGISTRATION.refused);
      }
    } catch (error) {
      toast.error(errorMessage(error) || REGISTRATION.failed);
    } finally {
      setSending(false);
    }
  }

  return (
    <div className="registration-panel">
      <p className="field-note">{REGISTRATION.note}</p>
      <select
        aria-label={REGISTRATION.level}
        value={level}
        onChange={(event) => {
          setLevel(event.target.value);
        }}
      >
        <option value="">{REGISTRATION.level}</option>
        {REGISTRATION.levels.map((choice) => (
          <option key={choice} value={choice}>
            {choice}
          </option>
        ))}
      </select>
      <input id={`${id}-region`} aria-label={REGISTRATION.region} placeholder={REGISTRATION.region} value={region} onChange={(event) => {
        setRegion(event.target.value);
      }} />
      <input id={`${id}-address`} aria-label={REGISTRATION.address} placeholder={REGISTRATION.address} value={address} onChange={(event) => {
        setAddress(event.target.value);
      }} />
      <textarea aria-label={REGISTRATION.memo} placeholder={REGISTRATION.memo} value={memo} onChange={(event) => {
        setMemo(event.target.value);
      }} />
      <button type="button" disabled={sending} onClick={() => void send()}>
        {sending ? REGISTRATION.sending : REGISTRATION.send}
      </button>
    </div>
  );
}
