# Sourced by the session scripts: the configuration of a private session bus
# that knows only the services a test puts there.
#
#   test_bus_config DIR
#
# writes DIR/bus.conf and makes the empty service folder DIR/services. Unlike
# the system's session.conf it reads none of the desktop's service folders
# (/usr/share/dbus-1/services and the like) and includes no other file, so a
# notification daemon, a keyring or a desktop portal installed on the machine
# is never started behind a test's back. A test that wants one of those puts
# its .service file into $VELMORA_TEST_BUS_SERVICES; the bus notices new files
# there at once.
test_bus_config() {
  local dir=$1
  case "$dir" in
    *[\<\>\&\"]*) echo "test-bus: unusable folder name: $dir" >&2; return 1 ;;
  esac
  mkdir -p "$dir/services"
  cat >"$dir/bus.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=$dir</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">60000</limit>
</busconfig>
CONFIG
  export VELMORA_TEST_BUS_SERVICES="$dir/services"
}
