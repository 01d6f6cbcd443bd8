# The application's symbol names and the lucide icon that stands for each one.
# Views ask for an icon by the symbol name; the build copies the lucide SVG under
# that name into the resources. This is the only place the two names meet.
set(VELMORA_SYMBOLS
    # sky categories
    "sunset=sunset"
    "sunrise=sunrise"
    "sun.horizon=haze"
    "cloud.bolt=cloud-lightning"
    "moon.stars=moon-star"
    "sun.max=sun"
    "cloud.fill=cloudy"
    "cloud.fog=cloud-fog"
    "cloud.sun.bolt=cloud-sun-rain"
    "sparkles=sparkles"
    "building.2=building-2"
    "mountain.2=mountain"
    "atom=atom"
    "cloud=cloud"
    # modes
    "cloud.sun=cloud-sun"
    "wand.and.stars=wand-sparkles"
    "arrow.up.left.and.arrow.down.right=move-diagonal-2"
    # toolbar and canvas
    "house=house"
    "photo.badge.plus=image-plus"
    "gearshape=settings"
    "eye=eye"
    "eye.slash=eye-off"
    "exclamationmark.triangle=triangle-alert"
    "slash.circle=circle-slash"
    "photo.on.rectangle.angled=images"
    "chevron.left=chevron-left"
    "folder=folder"
    "checkmark.circle.fill=circle-check"
    "xmark.circle.fill=circle-x"
    # control rows
    "arrow.left.and.right.righttriangle.left.righttriangle.right=flip-vertical-2"
    "text.bubble=message-square"
    "text.bubble.fill=message-square-text"
    "slider.horizontal.3=sliders-horizontal"
    "slider.horizontal.2.square=settings-2"
    # edit starters, references and recent prompts
    "photo.on.rectangle=gallery-horizontal-end"
    "eraser=eraser"
    "leaf=leaf"
    "cloud.rain=cloud-rain"
    "rectangle.expand.vertical=unfold-vertical"
    "photo.badge.arrow.down=image-down"
    "clock=clock"
    "plus=plus"
    "checkmark=check"
    "chevron.up.chevron.down=chevrons-up-down"
    # upscale approaches
    "checkmark.seal=badge-check"
    "paintbrush.pointed=paintbrush-vertical"
)
