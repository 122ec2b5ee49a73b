export function Logo({ size = 48 }: { size?: number }) {
  return <img className="logo" src="/favicon.svg" width={size} height={size} alt="marovinta" />;
}
