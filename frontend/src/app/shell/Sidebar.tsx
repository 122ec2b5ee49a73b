import { useState } from 'react';
import { Logo } from '../../components/Logo.tsx';
import { readLocalJson, writeLocal } from '../../lib/storage.ts';
import { APP_NAME } from '../texts.ts';
import type { User } from '../frame.ts';
import type { MenuItem, PageId } from './pages.ts';
import { UNSTARRABLE } from './pages.ts';
import {
  DEFAULT_FAVORITES,
  DEFAULT_OPEN_GROUPS,
  FAVORITES_KEY,
  OPEN_GROUPS_KEY,
  pageUsable,
  parseFavorites,
  parseOpenGroups,
  roleLine,
  sidebarView,
  toggleFavorite,
} from './sidebar.ts';
import { SIDEBAR as T } from './texts.ts';

export interface SidebarProps {
  user: User;
  page: PageId;
  badges: Readonly<Record<PageId, number>>;
  version: string;
  onNavigate: (page: PageId) => void;
  onSignOut: () => void;
}

export function Sidebar({ user, page, badges, version, onNavigate, onSignOut }: SidebarProps) {
  const [collapsed, setCollapsed] = useState(false);
  const [search, setSearch] = useState('');
  const [favorites, setFavorites] = useState(() => parseFavorites(readLocalJson(FAVORITES_KEY, DEFAULT_FAVORITES)));
  const [openGroups, setOpenGroups] = useState(() =>
    parseOpenGroups(readLocalJson(OPEN_GROUPS_KEY, DEFAULT_OPEN_GROUPS)),
  );
  const offline = user.isOffline;
  const view = sidebarView({ mode: user.mode, search, favorites, openGroups, collapsed });

  function toggleGroup(key: string) {
    const next = { ...openGroups, [key]: openGroups[key] !== true };
    setOpenGroups(next);
    writeLocal(OPEN_GROUPS_KEY, JSON.stringify(next));
  }

  function star(id: PageId) {
    const next = toggleFavorite(favorites, id);
    setFavorites(next);
    writeLocal(FAVORITES_KEY, JSON.stringify(next));
  }

  function renderItem(item: MenuItem) {
    const usable = pageUsable(item.id, offline);
    const badge = badges[item.id] ?? 0;
    const starred = favorites.includes(item.id);
    return (
      <li key={item.id} className={`menu-item${page === item.id ? ' active' : ''}${usable ? '' : ' unusable'}`}>
        <button
          type="button"
          className="menu-link"
          aria-current={page === item.id ? 'page' : undefined}
          aria-disabled={!usable}
          aria-label={collapsed ? item.label : undefined}
          title={collapsed ? item.label : undefined}
          onClick={() => {
            if (usable) onNavigate(item.id);
          }}
        >
          <i className={item.icon} aria-hidden="true" />
          {!collapsed && <span className="menu-label">{item.label}</span>}
          {usable && badge > 0 && <span className="menu-badge">{badge}</span>}
          {!usable && !collapsed && <span className="menu-badge muted">{T.unavailable}</span>}
        </button>
        {!collapsed && usable && !UNSTARRABLE.has(item.id) && (
          <button
            type="button"
            className={`star${starred ? ' on' : ''}`}
            aria-label={starred ? T.removeFavorite : T.addFavorite}
            title={starred ? T.removeFavorite : T.addFavorite}
            onClick={() => {
              star(item.id);
            }}
          >
            <i className={starred ? 'fi fi-sr-star' : 'fi fi-rr-star'} aria-hidden="true" />
          </button>
        )}
      </li>
    );
  }

  const initial = user.name.trim().slice(0, 1) || '?';

  return (
    <nav className={`sidebar${collapsed ? ' collapsed' : ''}`} aria-label="메뉴">
      <div className="sidebar-header">
        <button
          type="button"
          className="brand"
          onClick={() => {
            if (collapsed) setCollapsed(false);
            onNavigate('dashboard');
          }}
        >
          <Logo size={28} />
          {!collapsed && <span className="brand-name">{APP_NAME}</span>}
        </button>
        {!collapsed && <span className="version">{version}</span>}
        <button
          type="button"
          className="icon-button collapse"
          aria-label={collapsed ? T.expand : T.collapse}
          title={collapsed ? T.expand : T.collapse}
          onClick={() => {
            setCollapsed(!collapsed);
          }}
        >
          <i className={collapsed ? 'fi fi-rr-angle-double-right' : 'fi fi-rr-angle-double-left'} aria-hidden="true" />
        </button>
      </div>

      {!collapsed && (
        <div className="menu-search">
          <input
            type="search"
            aria-label={T.search}
            placeholder={T.search}
            value={search}
            onChange={(event) => {
              setSearch(event.target.value);
            }}
          />
          {search !== '' && (
            <button
              type="button"
              className="icon-button"
              aria-label="검색어 지우기"
              onClick={() => {
                setSearch('');
              }}
            >
              {T.clearSearch}
            </button>
          )}
        </div>
      )}

      <div className="menu">
        {view.kind === 'search' ? (
          <>
            <p className="menu-header">{view.header}</p>
            <ul>
              {view.items.map((item) => (
                renderItem(item)
              ))}
            </ul>
          </>
        ) : (
          <>
            <ul>
              {renderItem(view.dashboard)}
            </ul>
            {view.favorites.length > 0 && collapsed && (
              <section className="menu-group" aria-label={T.favorites}>
                <hr className="menu-divider" />
                <ul>
                  {view.favorites.map((item) => (
                    renderItem(item)
                  ))}
                </ul>
              </section>
            )}
            {view.favorites.length > 0 && !collapsed && (
              <section className="menu-group">
                <button
                  type="button"
                  className="menu-header"
                  aria-expanded={openGroups.favorites === true}
                  onClick={() => {
                    toggleGroup('favorites');
                  }}
                >
                  {T.favorites}
                </button>
                {openGroups.favorites === true && (
                  <ul>
                    {view.favorites.map((item) => (
                      renderItem(item)
                    ))}
                  </ul>
                )}
              </section>
            )}
            {view.groups.map((group) => (
              <section className="menu-group" key={group.key}>
                {collapsed ? (
                  <hr className="menu-divider" />
                ) : (
                  <button
                    type="button"
                    className="menu-header"
                    aria-expanded={group.open}
                    onClick={() => {
                      toggleGroup(group.key);
                    }}
                  >
                    {group.header}
                    <i className={group.open ? 'fi fi-rr-angle-small-up' : 'fi fi-rr-angle-small-down'} aria-hidden="true" />
                  </button>
                )}
                {(collapsed || group.open) && (
                  <ul>
                    {group.items.map((item) => (
                      renderItem(item)
                    ))}
                  </ul>
                )}
              </section>
            ))}
          </>
        )}
      </div>

      <div className="sidebar-footer">
        <button
          type="button"
          className="user-card"
          onClick={() => {
            if (collapsed) setCollapsed(false);
            else onNavigate('profile');
          }}
        >
          {user.profileImage !== undefined ? (
            <img className="avatar" src={user.profileImage} alt="" />
          ) : (
            <span className="avatar">{initial}</span>
          )}
          {!collapsed && (
            <span className="user-text">
              <span className="user-name">{user.name}</span>
              <span className="user-role">{roleLine(user)}</span>
            </span>
          )}
        </button>
        {!collapsed && (
          <div className="footer-actions">
            <button
              type="button"
              className="icon-button"
              aria-label={T.settings}
              title={T.settings}
              onClick={() => {
                onNavigate('settings');
              }}
            >
              <i className="fi fi-rr-settings" aria-hidden="true" />
            </button>
            <button type="button" className="icon-button" aria-label={T.signOut} title={T.signOut} onClick={onSignOut}>
              <i className="fi fi-rr-sign-out-alt" aria-hidden="true" />
            </button>
          </div>
        )}
      </div>
    </nav>
  );
}
